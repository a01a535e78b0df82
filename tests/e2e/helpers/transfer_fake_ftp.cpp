// Stands in for the command-line FTP client in the end-to-end tests. Run as
// "PROGRAM [OPTIONS] -s:SCRIPT HOST", it records in its working folder what it was given
// and then carries out the script's file steps locally, as a transfer would:
//   fake_ftp.args    its arguments, one a line
//   fake_ftp.script  the script's bytes when it started
//   fake_ftp.info    "mode=" the script's rights in octal, "stdout=" where its standard
//                    output goes, "present=" for each local file the script gets that
//                    already existed when it started
//   fake_ftp.done    written last, when everything else is in place
// "get NAME" writes the file NAME with "fetched NAME from HOST"; "put NAME" reads NAME.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string stdoutTarget() {
    char target[256] = {};
    ssize_t n = ::readlink("/proc/self/fd/1", target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "unknown";
}

}  // namespace

int main(int argc, char** argv) {
    std::string args;
    std::string scriptName;
    for (int i = 1; i < argc; ++i) {
        args += std::string(argv[i]) + "\n";
        std::string a = argv[i];
        if (a.rfind("-s:", 0) == 0) scriptName = a.substr(3);
    }
    std::string host = argc > 1 ? argv[argc - 1] : "";
    writeBytes("fake_ftp.args", args);

    std::string script = readBytes(scriptName);
    writeBytes("fake_ftp.script", script);

    std::ostringstream info;
    struct stat st {};
    if (::stat(scriptName.c_str(), &st) == 0) info << "mode=" << std::oct << (st.st_mode & 0777) << std::dec << "\n";
    info << "stdout=" << stdoutTarget() << "\n";

    std::vector<std::string> gets;
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("get ", 0) == 0) gets.push_back(line.substr(4));
    }
    for (const std::string& name : gets) {
        if (::access(name.c_str(), F_OK) == 0) info << "present=" << name << "\n";
    }
    for (const std::string& name : gets) writeBytes(name, "fetched " + name + " from " + host);
    writeBytes("fake_ftp.info", info.str());
    writeBytes("fake_ftp.done", "");
    return 0;
}
