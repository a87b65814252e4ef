/*
 * Runs the whole command from parsed arguments to exit code. The arguments are checked first, then
 * the project file is read and parsed, compiled into a package in memory, and written to disk
 * unless only a check was asked for. A failing stage appends its message to *err and ends the run,
 * so nothing reaches the output path before compilation has succeeded.
 */
#include "PackCommand.h"

#include <fstream>
#include <sstream>

#include "PackageCompiler.h"
#include "PackageWriter.h"

namespace packwriter {

namespace {

const char kUsage[] =
    "usage: larkspire-pack PROJECT OUT.win [--text]\n"
    "           builds the package OUT.win (and its debug file beside it)\n"
    "       larkspire-pack --check PROJECT [--text]\n"
    "           compiles and checks the project as packing does, writes nothing;\n"
    "           prints the warnings and exits with 3 when there are any\n"
    "       larkspire-pack --help\n"
    "  --text   code as source text, compiled by the runtime when it loads\n"
    "exit codes: 0 done, 1 the project cannot be packed, 2 a wrong command line, 3 warnings (--check)\n";

}  // namespace

int RunPackCommand(const std::vector<std::string>& args, std::string* out, std::string* err) {
    std::string input, output;
    bool text = false, check = false, haveInput = false, haveOutput = false;
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            *out += kUsage;
            return 0;
        }
        // Options may stand before, between or after the names. A lone "-" is not an option and is
        // taken as a name.
        if (a == "--text") text = true;
        else if (a == "--check") check = true;
        else if (a.size() > 1 && a[0] == '-') {
            *err += "larkspire-pack: unknown option " + a + "\n" + kUsage;
            return 2;
        } else if (!haveInput) input = a, haveInput = true;
        else if (!haveOutput) output = a, haveOutput = true;
        else {
            *err += "larkspire-pack: one project and one package, not " + a + " too\n" + kUsage;
            return 2;
        }
    }
    // A check must not be given an output path, and packing must have one.
    if (!haveInput || (check ? haveOutput : !haveOutput)) {
        *err += kUsage;
        return 2;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        *err += "larkspire-pack: cannot read " + input + "\n";
        return 1;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    Project project;
    std::string error;
    const size_t slash = input.rfind('/');
    // For "games/demo/project.txt" this is "games/demo"; a bare file name gives an empty string.
    const std::string baseDir = slash == std::string::npos ? std::string() : input.substr(0, slash);
    if (!ParseProject(buffer.str(), &project, &error, baseDir, input)) {
        *err += error + "\n";
        return 1;
    }
    // Set after parsing and only ever to true, so without the option the project's own setting
    // stands.
    if (text) project.textPackage = true;
    // A check builds the package in memory: it refuses what packing refuses.
    Output package;
    if (!WriteCompiled(project, &package, &error) || (!check && !WriteFiles(package, output, &error))) {
        *err += "larkspire-pack: " + error + "\n";
        return 1;
    }
    for (const std::string& w : package.warnings) *err += w + "\n";
    // Packing prints its warnings too, but only a check turns them into a code of their own.
    return check && !package.warnings.empty() ? 3 : 0;
}

}  // namespace packwriter
