/*
 * Starts a headless weston as a child process in a private directory, waits until its socket
 * appears, and takes pictures of its output with weston-screenshooter. The constructor prepares
 * directory, arguments and environment, forks, and polls; session() then hands the same socket and
 * directory to programs that should draw there. stop() serves both the destructor and a failing
 * constructor, because an object whose constructor throws is not destroyed.
 */
#include "Weston.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempFiles.h"

namespace e2e {

namespace {

// An RGB picture from a PNG file; false when it cannot be read.
bool readPng(const std::string& path, Screenshot& shot) {
    // libpng's simplified reading has two steps: the first fills in the picture's size, the second
    // decodes. The format must be set between them, since PNG_IMAGE_SIZE depends on it: 800 x 600
    // in RGB needs 1,440,000 bytes.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    shot.rgb.assign(PNG_IMAGE_SIZE(image), 0);
    if (!png_image_finish_read(&image, nullptr, shot.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    shot.width = static_cast<int>(image.width);
    shot.height = static_cast<int>(image.height);
    return true;
}

// Looks every 20 ms without blocking, and at least once however short the time. A true result also
// means that the child has been reaped.
bool exited(pid_t pid, std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    do {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

} // namespace

Weston::Weston() {
    const char* tmp = std::getenv("TMPDIR");
    // A socket's path has room for about 100 characters: a short directory.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/apiduel-weston-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs the string's own buffer.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed for weston's runtime directory");
    runtimeDirectory = pattern; // mkdtemp makes it 0700, as XDG_RUNTIME_DIR must be
    socket = "apiduel-" + std::to_string(getpid());
    const std::string logPath = runtimeDirectory + "/weston.log";
    std::vector<std::string> argText = {"/usr/bin/weston",
                                        "--backend=headless-backend.so",
                                        "--socket=" + socket,
                                        "--use-pixman",
                                        "--width=800",
                                        "--height=600",
                                        "--idle-time=0",
                                        "--no-config",
                                        "--debug",
                                        "--log=" + logPath};
    // These pointers refer to the strings in argText, which must stay unchanged until execve.
    std::vector<char*> argv;
    for (auto& arg : argText)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Built before the fork, so that the child need not allocate: another thread could hold the
    // heap's lock at the fork, and the child's copy would never be released.
    const ExecEnvironment envp(childEnvironment(currentEnvironment(), {{"XDG_RUNTIME_DIR", runtimeDirectory}}, {}));
    const int output = open((runtimeDirectory + "/weston.out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const pid_t parent = output < 0 ? -1 : getpid();
    pid = output < 0 ? -1 : fork();
    // A failed open skips the fork, so both failures arrive here with pid at -1, and stop() only
    // removes the directory.
    if (pid < 0) {
        if (output >= 0)
            close(output);
        stop();
        throw std::runtime_error("weston could not be started (open or fork failed)");
    }
    if (pid == 0) {
        // A test process that dies takes its compositor with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would ever come; a changed
        // parent shows that.
        if (getppid() != parent)
            _exit(127);
        // The copies made by dup2 stay open across exec, while output itself closes.
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        execve(argv[0], argv.data(), envp.envp());
        _exit(127);
    }
    close(output);
    // Up once its socket is there (it then answers clients as they come).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(runtimeDirectory + "/" + socket)) {
        if (std::chrono::steady_clock::now() > end || exited(pid, std::chrono::milliseconds(50))) {
            const std::string why = log();
            stop();
            throw std::runtime_error("weston did not come up: " + why);
        }
    }
}

Weston::~Weston() { stop(); }

void Weston::stop() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        // SIGTERM gets five seconds. SIGKILL cannot be ignored, so the wait after it may block.
        if (!exited(pid, std::chrono::seconds(5))) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    // With an error code, file system errors are not thrown, which matters in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(runtimeDirectory, ignored);
}

std::string Weston::log() const {
    return readFile(runtimeDirectory + "/weston.log") + readFile(runtimeDirectory + "/weston.out");
}

Variables Weston::session() const {
    return {{"WAYLAND_DISPLAY", socket},
            {"XDG_RUNTIME_DIR", runtimeDirectory},
            {"LD_LIBRARY_PATH", APIDUEL_WAYLAND_GLFW_DIR}};
}

bool Weston::screenshot(Screenshot& shot, std::string& why) const {
    // The directory starts empty, so a file found there is the tool's picture, whatever its name.
    const std::string directory = freshDirectory();
    RunOptions options{{},
                       {{"WAYLAND_DISPLAY", socket}, {"XDG_RUNTIME_DIR", runtimeDirectory}},
                       20.0,
                       "",
                       "/usr/bin/weston-screenshooter"};
    options.workingDirectory = directory;
    const RunResult result = runUnchecked(options);
    std::string path;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        path = entry.path();
    if (result.exitStatus != 0 || path.empty() || !readPng(path, shot)) {
        why = "weston-screenshooter: " + describeEnd(result) + ", " + result.err + (path.empty() ? " no file" : "");
        return false;
    }
    std::filesystem::remove(path);
    shot.taken = true;
    return true;
}

} // namespace e2e
