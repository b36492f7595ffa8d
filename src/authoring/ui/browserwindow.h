// TfrmBrowser "浏览器": a simple browser window on the program's browser session (so that a site
// logged into here is logged in for the crawl too): "前进", "后退", the address box "网址：" with
// the addresses visited in this window, "浏览", and a status bar.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QWebEngineView;

namespace torvane {

class BrowserSession;

// The address "浏览" visits for a typed one: as typed when it begins with "http://" or "https://"
// (in any case), else with "http://" put in front; empty for an empty (trimmed) text.
QString BrowseAddress(const QString& typed);

class TfrmBrowser : public QDialog {
    Q_OBJECT
public:
    // With a start address the window shows it and browses at once.
    explicit TfrmBrowser(BrowserSession& session, const QString& startAddress = QString(),
                         QWidget* parent = nullptr);
    ~TfrmBrowser() override;

    QWebEngineView* view() const { return view_; }
    QComboBox* addressBox() const { return cblUrl_; }

    // "浏览": visits the address in the box.
    void browse();

private:
    BrowserSession& session_;
    QComboBox* cblUrl_ = nullptr;
    QWebEngineView* view_ = nullptr;
    QLabel* status_ = nullptr;
};

}  // namespace torvane
