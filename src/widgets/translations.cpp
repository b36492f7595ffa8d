#include "widgets/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstring>

#include "util/log.h"

namespace torvane {
namespace {

// Texts of Qt's file dialogs that Qt's own Chinese catalogue lacks: the file types its model
// shows come from a class whose name the catalogue does not know yet.
class FileDialogTexts : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (!context || !sourceText || std::strcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        struct Text {
            const char* english;
            const char* chinese;
        };
        static const Text texts[] = {
            {"Folder", "文件夹"}, {"File", "文件"},  {"%1 File", "%1 文件"},
            {"Drive", "驱动器"},  {"Alias", "别名"}, {"Shortcut", "快捷方式"},
        };
        for (const Text& t : texts)
            if (std::strcmp(sourceText, t.english) == 0)
                return QString::fromUtf8(t.chinese);
        return {};
    }
};

}  // namespace

bool InstallQtTranslations() {
    // Dates and numbers that Qt's widgets format for the default locale come out in Chinese too.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QCoreApplication::installTranslator(new FileDialogTexts(QCoreApplication::instance()));
    auto* translator = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder)) {
        qCWarning(logApp).noquote() << "Qt's Chinese translations were not found in" << folder;
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace torvane
