#include "app/about_box.h"

#include "app/icons.h"
#include "build_info.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vexa::app {

QString ReadmeFile()
{
    const QString docs = QString::fromStdString(platform::DocumentFolder());
    for (const char* name : {"README.md.gz", "README.md"})
        if (QFileInfo::exists(docs + QLatin1Char('/') + QLatin1String(name)))
            return docs + QLatin1Char('/') + QLatin1String(name);
    QDir dir(QString::fromStdString(platform::ApplicationFolder()));
    for (int up = 0; up < 4; ++up) {
        if (dir.exists(QStringLiteral("README.md")))
            return dir.absoluteFilePath(QStringLiteral("README.md"));
        if (!dir.cdUp())
            break;
    }
    return docs + QStringLiteral("/README.md.gz");
}

QString ReadmeUrl()
{
    return QUrl::fromLocalFile(ReadmeFile()).toString();
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("关于软件"));
    auto* logo = new QLabel(this);
    logo->setPixmap(LogoPicture(QSize(360, 120), false));
    auto* name = new QLabel(QStringLiteral("Vexa全能视频格式转换器"), this);
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 3);
    name->setFont(bold);
    auto* version = new QLabel(QStringLiteral("版本: ") + QString::fromUtf8(kVersion), this);
    auto* web = new QLabel(QStringLiteral("说明: ") + ReadmeFile(), this);
    web->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(logo);
    for (QLabel* label : {name, version, web})
        layout->addWidget(label);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    setFixedSize(sizeHint());
}

}  // namespace vexa::app
