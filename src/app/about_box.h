#pragma once
#include <QDialog>
#include <QString>

namespace vexa::app {

// The program's own README, which stands for help and home page until a
// site exists: the installed one in the document folder, else the one of
// the source tree the program was built in (beside or above the
// executable).
QString ReadmeFile();
QString ReadmeUrl();

// "关于软件": product name, version and the maker's contacts.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);
};

}  // namespace vexa::app
