#include "processRunner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

// POSIX leaves the declaration of this variable to the program; spawn() reads the inherited
// environment from it.
extern char** environ;

namespace orvtest {

namespace {

// mkstemp replaces the X's in the array with a unique name and creates the file. Only the name is
// needed afterwards, so the descriptor is closed and the file is reopened by path. The caller has
// to unlink it.
std::string scratchFile(const std::string& content) {
    char pattern[] = "/tmp/orvProcessRunner.XXXXXX";
    int descriptor = mkstemp(pattern);
    if (descriptor < 0) throw std::runtime_error("cannot make a scratch file");
    close(descriptor);
    std::ofstream(pattern, std::ios::binary) << content;
    return pattern;
}

// Opens the file anew and reads it from the beginning, so it can be called repeatedly while a
// child is still writing. A file that is empty or cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::string takeFile(const std::string& path) {
    std::string content = readFile(path);
    unlink(path.c_str());
    return content;
}

// Starts the program with the file actions given for its standard streams.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::map<std::string, std::string>& environment, posix_spawn_file_actions_t* actions) {
    // The program's path becomes argv[0]. The strings must all be in place before pointers to them
    // are collected, because growing the vector could move them.
    std::vector<std::string> argumentText{program};
    argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argumentText) argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    // Inherited variables go in first so that the given ones override them. An empty value such as
    // that of ORV_PLUGIN_PATH replaces the inherited one but leaves the variable defined.
    // Splitting at the first '=' keeps later ones in the value: "A=b=c" becomes A with "b=c".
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

    pid_t child = 0;
    // The path is used as given, without a search through PATH. Failure is returned as -1 rather
    // than thrown, so that callers can first release their file actions and files.
    if (posix_spawn(&child, program.c_str(), actions, nullptr, argv.data(), envp.data()) != 0) return -1;
    return child;
}

// At most one branch applies and the other field keeps its default: an exit with 3 gives exitCode
// 3 and signal 0, while SIGKILL gives exitCode -1 and signal 9.
void fillResult(int status, ProcessResult* result) {
    if (WIFEXITED(status)) result->exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result->signal = WTERMSIG(status);
}

}  // namespace

namespace {

// Output on the descriptor when it is not negative, else on a scratch file.
ProcessResult runWithOutput(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& input, const std::map<std::string, std::string>& environment,
                            int outputDescriptor) {
    const std::string inputPath = scratchFile(input);
    const std::string outPath = scratchFile("");
    const std::string errPath = scratchFile("");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputPath.c_str(), O_RDONLY, 0);
    if (outputDescriptor >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputDescriptor, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_TRUNC, 0);
    pid_t child = spawn(program, arguments, environment, &actions);
    const bool failed = child < 0;
    posix_spawn_file_actions_destroy(&actions);

    ProcessResult result;
    if (!failed) {
        int status = 0;
        waitpid(child, &status, 0);
        fillResult(status, &result);
    }
    unlink(inputPath.c_str());
    result.out = takeFile(outPath);
    result.err = takeFile(errPath);
    if (failed) throw std::runtime_error("cannot start " + program);
    return result;
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input, const std::map<std::string, std::string>& environment) {
    return runWithOutput(program, arguments, input, environment, -1);
}

ProcessResult runProcessWithOutput(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::string& input, const std::map<std::string, std::string>& environment,
                                   int outputDescriptor) {
    return runWithOutput(program, arguments, input, environment, outputDescriptor);
}

RunningProcess::RunningProcess(const std::string& program, const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment)
    : m_outPath(scratchFile("")), m_errPath(scratchFile("")) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) throw std::runtime_error("cannot make a pipe");
    // Without this flag the child would inherit a copy of the write end and would never see the
    // end of its own input, even after the parent closed the pipe.
    fcntl(pipeEnds[1], F_SETFD, FD_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_errPath.c_str(), O_WRONLY | O_TRUNC, 0);
    m_pid = spawn(program, arguments, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy as standard input; the parent keeps just the write end.
    close(pipeEnds[0]);
    m_input = pipeEnds[1];
    if (m_pid < 0) throw std::runtime_error("cannot start " + program);
}

// No pipe is made, so m_input stays -1, which is what makes write() throw.
RunningProcess::RunningProcess(const std::string& program, const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment, const std::string& fileInput)
    : m_inputPath(scratchFile(fileInput)), m_outPath(scratchFile("")), m_errPath(scratchFile("")) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, m_inputPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_errPath.c_str(), O_WRONLY | O_TRUNC, 0);
    m_pid = spawn(program, arguments, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (m_pid < 0) throw std::runtime_error("cannot start " + program);
}

// Killing alone would leave a zombie, so the child is also reaped. After a successful waitForEnd
// m_pid is -1 and this step is skipped. m_inputPath is empty when the input was a pipe.
RunningProcess::~RunningProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_input >= 0) close(m_input);
    if (!m_inputPath.empty()) unlink(m_inputPath.c_str());
    unlink(m_outPath.c_str());
    unlink(m_errPath.c_str());
}

// A partial write counts as a failure too, since the rest is not retried.
void RunningProcess::write(const std::string& input) {
    if (m_input < 0 || ::write(m_input, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
        throw std::runtime_error("cannot write to the process");
    }
}

// Searches everything printed since the start, so text that appeared before the call counts. The
// file is checked every 10 ms: a timeout of 25 gives checks at 0, 10 and 20, and a timeout of 0
// still gives one. Only the sleeps are counted, so the real wait can be somewhat longer.
bool RunningProcess::waitForOutput(const std::string& text, int timeoutMilliseconds) {
    for (int waited = 0; waited <= timeoutMilliseconds; waited += 10) {
        if (readFile(m_outPath).find(text) != std::string::npos) return true;
        usleep(10000);
    }
    return false;
}

void RunningProcess::signal(int signalNumber) {
    // Once the process has been reaped there is nothing to signal: kill(-1)
    // would reach every process of the user.
    if (m_pid > 0) kill(m_pid, signalNumber);
}

bool RunningProcess::waitForEnd(int timeoutMilliseconds, ProcessResult* result) {
    for (int waited = 0; waited <= timeoutMilliseconds; waited += 10) {
        int status = 0;
        // WNOHANG makes waitpid return 0 while the child runs and its id once it has ended, which
        // also reaps it.
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            // The system may reuse the id after reaping, so it is forgotten here; signal() and the
            // destructor then leave it alone.
            m_pid = -1;
            fillResult(status, result);
            result->out = readFile(m_outPath);
            result->err = readFile(m_errPath);
            return true;
        }
        usleep(10000);
    }
    // The result is left untouched on a timeout, and the caller may wait again.
    return false;
}

}  // namespace orvtest
