#pragma once
// The application's start: libraries, shell, main window, message loop.
//
// Hidden switches for automated runs:
//   --settings FILE          settings file instead of option.ini
//   --home DIR               home folder for the default folders
//   --smoke-screenshot FILE  once the window is on screen, save a grab of it
//                            as PNG, print its caption, client size and the
//                            number of caption glyphs the fonts cannot draw,
//                            then quit
//   --run-screenshot FILE    start the run through the toolbar once the files
//                            of the command line are listed, save a grab while
//                            a row shows progress (FILE with "-during" before
//                            ".png") and one after the run as FILE, print the
//                            outputs (and how many preview windows were open
//                            during the run), then quit
//   --preview-screenshot FILE  once the file of the command line shows in
//                            the preview, press "播放", save a grab as FILE
//                            while it plays, print where the video area and
//                            the picture lie in it, then quit
//   --report-listed          print the process id, then "listed=N" once the
//                            files of the command line are listed; the test
//                            of an unclean end kills the program then
//   --answer-questions       answer every question box with its default
//                            button, printing the question
// Any other argument is a file (or folder) to add at start-up.
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace vexa::app {

int RunApplication(int argc, char* argv[]);

// The toolkit's own translations (Debian's qt6-translations-l10n) for the
// locale; null when there are none for it.
std::unique_ptr<QTranslator> ToolkitTranslator(const QLocale& locale);

// The user's locale for everything but numbers, which stay in the C form.
void SetProcessLocale();

}  // namespace vexa::app
