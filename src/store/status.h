// The outcome of a store operation: success, or an error naming the file and the reason the
// database gave ("database or disk is full", "database is locked", …). Every write of the store
// returns one; nothing is swallowed.
#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace torvane {

class [[nodiscard]] Status {
public:
    Status() = default;
    static Status Ok() { return {}; }
    static Status Error(QString file, QString reason) {
        Status s;
        s.failed_ = true;
        s.file_ = std::move(file);
        s.reason_ = std::move(reason);
        return s;
    }

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    // The file the failure concerns (a path), and the reason.
    const QString& file() const { return file_; }
    const QString& reason() const { return reason_; }
    // "<file>: <reason>"; empty when ok.
    QString message() const {
        if (!failed_)
            return {};
        return file_.isEmpty() ? reason_ : file_ + QStringLiteral(": ") + reason_;
    }

private:
    bool failed_ = false;
    QString file_;
    QString reason_;
};

// A value, or the status of the failure that kept it from being read.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}            // NOLINT: a value converts to a result
    Result(Status failure) : status_(std::move(failure)) {}  // NOLINT: so does a failure

    bool ok() const { return status_.ok(); }
    explicit operator bool() const { return ok(); }
    const Status& status() const { return status_; }
    // The value; only when ok().
    const T& value() const& { return *value_; }
    T& value() & { return *value_; }
    T&& value() && { return std::move(*value_); }
    const T& operator*() const& { return *value_; }
    T& operator*() & { return *value_; }
    const T* operator->() const { return &*value_; }
    T* operator->() { return &*value_; }
    T valueOr(T fallback) const& { return ok() ? *value_ : std::move(fallback); }

private:
    std::optional<T> value_;
    Status status_;
};

}  // namespace torvane
