// Qt's own texts (the stock buttons "确定", "是", "否", file dialogs, the context menus of edit
// fields) in Chinese, like every other text of the programs.
#pragma once

namespace torvane {

// Installs Qt's zh_CN translations on the application; every program with windows calls it once
// its application object exists. False when the translation file is missing (Qt's texts then stay
// English); the programs go on either way.
bool InstallQtTranslations();

}  // namespace torvane
