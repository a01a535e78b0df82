// Stands in for the BSC line driver in the end-to-end tests. Run as
// "PROGRAM SCRIPT LOG", it records in its working folder what it was given and then
// carries out the script locally, as a transfer would:
//   fake_driver.args    its arguments, one a line
//   fake_driver.script  the script's bytes when it started
//   fake_driver.sent    for each "write file = NAME": "NAME:" and the file's bytes, or
//                       "NAME missing", one a line
//   fake_driver.info    "stdout=" where its standard output goes, "present=" for each
//                       file to be read or the log that already existed when it started
//   fake_driver.done    written last
// "read file = NAME" writes NAME with "received by NAME"; "log TEXT" appends TEXT and a
// line end to the log.
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes, bool append = false) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << bytes;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

int main(int argc, char** argv) {
    std::string args;
    for (int i = 1; i < argc; ++i) args += std::string(argv[i]) + "\n";
    writeBytes("fake_driver.args", args);
    std::string scriptName = argc > 1 ? argv[1] : "";
    std::string logName = argc > 2 ? argv[2] : "";

    std::string script = readBytes(scriptName);
    writeBytes("fake_driver.script", script);

    std::ostringstream info;
    char target[256] = {};
    ssize_t n = ::readlink("/proc/self/fd/1", target, sizeof target - 1);
    info << "stdout=" << (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "unknown") << "\n";
    if (!logName.empty() && exists(logName)) info << "present=" << logName << "\n";

    std::vector<std::string> steps;
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        steps.push_back(line);
    }
    std::string sent;
    for (const std::string& step : steps) {
        if (step.rfind("read file = ", 0) == 0 && exists(step.substr(12)))
            info << "present=" << step.substr(12) << "\n";
    }
    for (const std::string& step : steps) {
        if (step.rfind("write file = ", 0) == 0) {
            std::string name = step.substr(13);
            sent += exists(name) ? name + ":" + readBytes(name) + "\n" : name + " missing\n";
        } else if (step.rfind("read file = ", 0) == 0) {
            std::string name = step.substr(12);
            writeBytes(name, "received by " + name);
        } else if (step.rfind("log ", 0) == 0 && !logName.empty()) {
            writeBytes(logName, step.substr(4) + "\n", true);
        }
    }
    writeBytes("fake_driver.sent", sent);
    writeBytes("fake_driver.info", info.str());
    writeBytes("fake_driver.done", "");
    return 0;
}
