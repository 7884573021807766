/*
 * Turns a declared CLI::App into one man(7) page string. ManualPage writes the header and sections
 * in a fixed order, using Synopsis, Paragraphs and OptionList for the parts. User text goes
 * through RoffText, and macro arguments through Quoted. Commands come from one helper, so SYNOPSIS
 * and COMMANDS list them in the same order.
 */
#include "cli/manual_page.h"

#include <cctype>
#include <sstream>
#include <vector>

namespace vexa::cli {

namespace {

// Every command, in the order they were declared.
std::vector<const CLI::App*> Commands(const CLI::App& app)
{
    return app.get_subcommands([](const CLI::App*) { return true; });
}

// A macro argument in double quotes.
std::string Quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : RoffText(text))
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// "-h,--help" as "\fB\-h\fR, \fB\-\-help\fR", then the value's name.
std::string OptionLabel(const CLI::Option& option)
{
    if (option.get_positional())
        return "\\fI" + RoffText(option.get_name(true)) + "\\fR" + (option.get_items_expected_max() > 1 ? "..." : "");
    std::string label;
    std::stringstream names(option.get_name(false, true));
    // get_name(false, true) gives every name comma-joined, and each name is bolded on its own.
    for (std::string name; std::getline(names, name, ',');)
        label += (label.empty() ? "" : ", ") + ("\\fB" + RoffText(name) + "\\fR");
    // The type placeholder is added only when the option takes a value, so flags show none.
    if (const std::string type = option.get_type_name(); !type.empty() && option.get_items_expected_max() > 0)
        label += " \\fI" + RoffText(type) + "\\fR";
    return label;
}

// Lines of a help text as text lines; a blank line starts a paragraph.
void Paragraphs(std::ostream& out, std::string_view text)
{
    std::stringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);)
        out << (line.find_first_not_of(' ') == std::string::npos ? ".PP" : RoffText(line)) << "\n";
}

// The options of a command, its own --help left out: the top lists it once.
void OptionList(std::ostream& out, const CLI::App& app, bool withHelp)
{
    // With withHelp false both help options are dropped, since the top-level list already shows
    // them.
    const auto shown = app.get_options(
        [&](const CLI::Option* o) { return withHelp || (o != app.get_help_ptr() && o != app.get_help_all_ptr()); });
    // Named options first, then the files.
    for (const bool positional : {false, true})
        for (const CLI::Option* option : shown)
            if (option->get_positional() == positional)
                out << ".TP\n" << OptionLabel(*option) << "\n" << RoffText(option->get_description()) << "\n";
}

void Synopsis(std::ostream& out, const CLI::App& app)
{
    const std::string program = RoffText(app.get_name());
    out << ".SH SYNOPSIS\n";
    out << "\\fB" << program << "\\fR \\fB\\-\\-help\\fR | \\fB\\-\\-version\\fR\n";
    for (const CLI::App* command : Commands(app)) {
        out << ".br\n\\fB" << program << " " << RoffText(command->get_name()) << "\\fR [\\fIOPTION\\fR]...";
        for (const CLI::Option* option : command->get_options())
            if (option->get_positional())
                out << " " << OptionLabel(*option);
        out << "\n";
    }
}

}  // namespace

std::string RoffText(std::string_view text)
{
    std::string out;
    // A leading dot or apostrophe would make groff read the line as a request, so \& keeps it as
    // text.
    if (!text.empty() && (text.front() == '.' || text.front() == '\''))
        out = "\\&";
    for (const char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

std::string ManualPage(const CLI::App& app, const TManualFacts& facts)
{
    std::ostringstream out;
    std::string title = app.get_name();
    // Going through unsigned char keeps toupper defined for negative chars; "vexa-cli" becomes
    // "VEXA-CLI".
    for (char& c : title)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out << ".TH " << Quoted(title) << " 1 " << Quoted(facts.Date) << " " << Quoted("Vexa " + facts.Version)
        << " \"User Commands\"\n";
    out << ".SH NAME\n" << RoffText(app.get_name()) << " \\- " << RoffText(facts.Summary) << "\n";
    Synopsis(out, app);
    out << ".SH DESCRIPTION\n";
    Paragraphs(out, app.get_description());
    out << ".SH OPTIONS\n";
    OptionList(out, app, true);
    out << ".SH COMMANDS\n";
    for (const CLI::App* command : Commands(app)) {
        out << ".SS " << Quoted(app.get_name() + " " + command->get_name()) << "\n";
        Paragraphs(out, command->get_description());
        OptionList(out, *command, false);
        // A command's footer follows its options after a .PP break; an empty footer adds nothing.
        if (!command->get_footer().empty()) {
            out << ".PP\n";
            Paragraphs(out, command->get_footer());
        }
    }
    if (!app.get_footer().empty()) {
        out << ".SH NOTES\n";
        Paragraphs(out, app.get_footer());
    }
    out << ".SH \"SEE ALSO\"\n.BR vexa (1)\n";
    return out.str();
}

}  // namespace vexa::cli
