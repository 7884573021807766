#include "app/app_icon.h"
#include "app/info_request.h"

#include "build_info.h"

#include <QColor>
#include <QSet>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// What AnswerInfoRequest prints and returns for these arguments.
std::pair<int, std::string> Answer(std::vector<std::string> args)
{
    args.insert(args.begin(), "vexa");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    std::FILE* out = std::tmpfile();
    const int status = vexa::app::AnswerInfoRequest(static_cast<int>(argv.size()), argv.data(), out);
    std::string text(4096, '\0');
    std::rewind(out);
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    return {status, text};
}

}  // namespace

// --version and --help are answered wherever they stand before "--"; file
// names, and anything after "--", start the window.
TEST(AppInfo, VersionAndHelpWithoutAWindow)
{
    const std::string version = std::string("vexa ") + vexa::kVersion + "\n";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string starts;
    } cases[] = {
        {{"--version"}, 0, version},
        {{"clip.mp4", "--version"}, 0, version},
        {{"--help"}, 0, "Usage: vexa [FILE|FOLDER]..."},
        {{"clip.mp4"}, -1, ""},
        {{"--", "--version"}, -1, ""},
        {{}, -1, ""},
    };
    for (const auto& c : cases) {
        const auto [status, text] = Answer(c.args);
        EXPECT_EQ(status, c.status) << testing::PrintToString(c.args);
        EXPECT_EQ(text.substr(0, c.starts.size()), c.starts) << testing::PrintToString(c.args);
        EXPECT_EQ(text.empty(), c.starts.empty()) << text;
    }
}

// The scalable icon is well-formed SVG whose every fill is a colour or names
// a gradient it defines: a broken file shows no icon in the menus at all.
TEST(AppInfo, ScalableIconIsWellFormed)
{
    QXmlStreamReader xml(QByteArray::fromStdString(vexa::app::AppIconSvg()));
    QSet<QString> gradients;
    QStringList fills;
    bool rootIsSvg = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QStringLiteral("svg"))
            rootIsSvg = xml.attributes().value(QStringLiteral("viewBox")) == QStringLiteral("0 0 256 256");
        if (xml.name() == QStringLiteral("linearGradient"))
            gradients.insert(xml.attributes().value(QStringLiteral("id")).toString());
        if (xml.attributes().hasAttribute(QStringLiteral("fill")))
            fills << xml.attributes().value(QStringLiteral("fill")).toString();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_TRUE(rootIsSvg);
    EXPECT_FALSE(fills.isEmpty());
    for (const QString& fill : fills) {
        const bool colour = QColor::isValidColorName(fill) && fill.startsWith(QLatin1Char('#'));
        EXPECT_TRUE(colour || gradients.contains(fill.mid(5, fill.size() - 6))) << fill.toStdString();
    }
    const QImage small = vexa::app::AppIconImage(16);
    EXPECT_EQ(small.size(), QSize(16, 16));
    EXPECT_EQ(qAlpha(small.pixel(8, 8)), 255);  // the tile covers the middle
    EXPECT_EQ(qAlpha(small.pixel(0, 0)), 0);    // rounded corners
}
