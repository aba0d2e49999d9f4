#include <cstdio>

#include "platform/host/front_end.h"

namespace vpc::host {
namespace {

class HeadlessFrontEnd : public FrontEnd {
 public:
  explicit HeadlessFrontEnd(const FrontEndSettings& settings) : settings_(settings) {}

  bool Start(Pc&, std::string&) override {
    if (settings_.audio) {
      std::fprintf(stderr, "%s: no audio device without a window or terminal; playing silently\n",
                   settings_.title.c_str());
    }
    return true;
  }
  void Present(Pc&, std::uint64_t) override {}
  void Stop(Pc&) override {}

 private:
  FrontEndSettings settings_;
};

}  // namespace

std::unique_ptr<FrontEnd> MakeHeadlessFrontEnd(const FrontEndSettings& settings) {
  return std::make_unique<HeadlessFrontEnd>(settings);
}

}  // namespace vpc::host
