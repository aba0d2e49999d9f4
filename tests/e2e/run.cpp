#include "tests/e2e/run.h"

#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace e2e {
namespace {

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

RunResult RunBinary(const std::string& path, const std::vector<std::string>& args, std::chrono::milliseconds limit,
              std::string_view input) {
  RunResult result;
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    result.err = "cannot make pipes";
    return result;
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  int to_child = in[1], from_out = out[0], from_err = err[0];
  if (pid < 0) {
    CloseFd(to_child);
    CloseFd(from_out);
    CloseFd(from_err);
    result.err = "cannot start " + path;
    return result;
  }
  ::fcntl(to_child, F_SETFL, O_NONBLOCK);
  if (input.empty()) CloseFd(to_child);

  // Input, output and error are served together, so a child that fills one pipe never stalls.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::size_t fed = 0;
  char buffer[65536];
  while (from_out >= 0 || from_err >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    pollfd fds[3] = {{from_out, POLLIN, 0}, {from_err, POLLIN, 0}, {to_child, POLLOUT, 0}};
    if (::poll(fds, 3, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? from_out : from_err;
      if (fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        CloseFd(fd);
      }
    }
    if (to_child >= 0 && fds[2].revents != 0) {
      const ssize_t n = ::write(to_child, input.data() + fed, input.size() - fed);
      if (n > 0) fed += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) CloseFd(to_child);
      if (fed == input.size()) CloseFd(to_child);
    }
  }
  CloseFd(to_child);
  CloseFd(from_out);
  CloseFd(from_err);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.exit_code = 128 + WTERMSIG(status);
  }
  return result;
}

std::string ProgramPath(std::string_view name) {
  std::string path;
  if (name == "pageview") path = KORVENTA_PROGRAM_pageview;
  if (name == "burstad") path = KORVENTA_PROGRAM_burstad;
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) ? path : std::string();
}

std::string OutputFolder(std::string_view test_name) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                       ("korventa-e2e-" + std::to_string(::getpid())) / std::string(test_name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

std::vector<TraceFrame> ReadTrace(const std::string& path) {
  std::vector<TraceFrame> frames;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    TraceFrame f;
    if (auto at = line.find("\"dac0\":["); at != std::string::npos) f.dac0 = std::stoi(line.substr(at + 8));
    if (auto at = line.find("\"t\":"); at != std::string::npos) f.t = std::stod(line.substr(at + 4));
    if (auto at = line.find("\"cells\":\""); at != std::string::npos) f.cells = line.substr(at + 9, 8000);
    frames.push_back(f);
  }
  return frames;
}

}  // namespace e2e
