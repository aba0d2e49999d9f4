/*
 * Shows the VGA picture in a terminal and reads its keys through one TerminalFrontEnd, which joins
 * a TerminalTakeover (the terminal's modes and descriptors), a TerminalReader (keys), a
 * TerminalCanvas (the cells to write) and a GlyphMap (text-mode characters). Open sets the
 * reader's descriptor, which Start then uses to ask for the keyboard protocol. Show and ShowNote
 * compose into the canvas, then flush only what changed.
 */
#include "platform/host/terminal/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/host/front_end_names.h"
#include "platform/host/terminal/terminal_reader.h"
#include "platform/host/terminal/terminal_screen.h"

namespace vpc::host {
namespace {

class TerminalFrontEnd : public FrontEnd {
 public:
  TerminalFrontEnd(int input_fd, int output_fd) : terminal_(input_fd, output_fd) {}

  bool Open(std::string& error) override {
    if (!::isatty(terminal_.output_fd())) {
      error = "standard output is not a terminal: use --video=" + std::string(kWindowFrontEnd) +
              " or --video=" + std::string(kNoFrontEnd);
      return false;
    }
    if (!terminal_.Open(error)) return false;
    reader_.set_fd(terminal_.input_fd());
    // The look decides the canvas's output, and a look without UTF-8 makes the glyph map fall back
    // to ASCII.
    const TerminalLook look = LookFromEnvironment();
    canvas_.set_look(look);
    glyphs_.set_ascii(!look.utf8);
    return true;
  }

  void Start() override {
    std::string ignored;  // a terminal that keeps its line editing still shows the picture
    terminal_.TakeInput(ignored);
    // One answer picks both sequences, so leaving turns off exactly what entering turned on.
    const bool kitty = reader_.AskForKeyboardProtocol(terminal_.output_fd());
    terminal_.EnterScreen(EnterSequence(kitty), LeaveSequence(kitty));
    Resize();
  }

  void Poll(Nanos now, FrontEndInput& input) override {
    if (TerminalTakeover::Continued()) {
      // Stopped and continued by someone else (SIGSTOP).
      terminal_.Retake();
      Resize();
      input.redraw = true;
    }
    bool stop = TerminalTakeover::StopAsked();
    // Read comes first so it runs even when a stop was asked already; `||` would otherwise skip
    // it.
    stop = reader_.Read(now, input) || stop;
    if (stop && !input.interrupted) {
      // The time stopped is left out of the host's clock (timing.h), so that the machine goes
      // on where it stopped.
      const Nanos stopped_at = HostNow();
      // Only a suspend that returns true skips host time and redraws; a failed one leaves the
      // clock alone.
      if (terminal_.Suspend()) {
        SkipHostTime(HostNow() - stopped_at);
        Resize();
        input.redraw = true;
      }
    }
    if (TerminalTakeover::Resized()) {
      Resize();
      input.redraw = true;
    }
  }

  void Show(const PresentedFrame& frame) override {
    const Vga& vga = frame.vga();
    // The font is only mapped in text mode; graphics modes keep the last map.
    if (!vga.graphics_mode()) glyphs_.Update(vga.font(), vga.char_height);
    ComposeScreen(vga, frame.blink_on(), frame.cursor_on(), glyphs_, canvas_);
    Flush();
  }

  void ShowNote(const std::string& note) override {
    canvas_.set_note(note);
    Flush();
  }

  void Stop() override { terminal_.Leave(); }

 private:
  // Brings the terminal up to the canvas, as one synchronized update.
  void Flush() {
    out_.clear();
    out_ += "\x1b[?2026h";  // terminals that know it show the whole update at once
    const std::size_t start = out_.size();
    canvas_.Flush(out_);
    // With no changed cells nothing is written at all, not even an empty synchronized update.
    if (out_.size() == start) return;
    out_ += "\x1b[?2026l";
    WriteFully(terminal_.output_fd(), out_.data(), out_.size());
  }

  void Resize() {
    winsize size{};
    // 80 by 25 stands in when the size cannot be read or is zero.
    int columns = 80, rows = 25;
    if (::ioctl(terminal_.output_fd(), TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      columns = size.ws_col;
      rows = size.ws_row;
    }
    canvas_.Resize(columns, rows);
  }

  TerminalTakeover terminal_;
  TerminalReader reader_;
  TerminalCanvas canvas_;
  GlyphMap glyphs_;
  std::string out_;
};

}  // namespace

bool TerminalReachable() { return ::isatty(STDOUT_FILENO) == 1; }

std::unique_ptr<FrontEnd> MakeTerminalFrontEnd() { return MakeTerminalFrontEnd(STDIN_FILENO, STDOUT_FILENO); }

std::unique_ptr<FrontEnd> MakeTerminalFrontEnd(int input_fd, int output_fd) {
  return std::make_unique<TerminalFrontEnd>(input_fd, output_fd);
}

}  // namespace vpc::host
