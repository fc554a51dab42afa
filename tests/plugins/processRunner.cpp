#include "processRunner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace orvtest {

namespace {

std::string scratchFile(const std::string& content) {
    char pattern[] = "/tmp/orvProcessRunner.XXXXXX";
    int descriptor = mkstemp(pattern);
    if (descriptor < 0) throw std::runtime_error("cannot make a scratch file");
    close(descriptor);
    std::ofstream(pattern, std::ios::binary) << content;
    return pattern;
}

std::string takeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    unlink(path.c_str());
    return content.str();
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input, const std::map<std::string, std::string>& environment) {
    const std::string inputPath = scratchFile(input);
    const std::string outPath = scratchFile("");
    const std::string errPath = scratchFile("");

    std::vector<std::string> argumentText{program};
    argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argumentText) argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        std::size_t equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& variable : environment) variables[variable.first] = variable.second;
    std::vector<std::string> environmentText;
    for (const auto& variable : variables) environmentText.push_back(variable.first + "=" + variable.second);
    std::vector<char*> envp;
    for (std::string& entry : environmentText) envp.push_back(&entry[0]);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_TRUNC, 0);
    pid_t child = 0;
    int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);

    ProcessResult result;
    if (failed == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    }
    unlink(inputPath.c_str());
    result.out = takeFile(outPath);
    result.err = takeFile(errPath);
    if (failed != 0) throw std::runtime_error("cannot start " + program);
    return result;
}

}  // namespace orvtest
