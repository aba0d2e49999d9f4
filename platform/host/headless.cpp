/*
 * A front end that opens without fail, takes no input, shows nothing and reports itself headless;
 * each factory call makes a new one.
 */
#include "platform/host/headless.h"

namespace vpc::host {
namespace {

class HeadlessFrontEnd : public FrontEnd {
 public:
  bool Open(std::string&) override { return true; }
  void Poll(Nanos, FrontEndInput&) override {}
  void Show(const PresentedFrame&) override {}
  void Stop() override {}
  bool headless() const override { return true; }
};

}  // namespace

std::unique_ptr<FrontEnd> MakeHeadlessFrontEnd() { return std::make_unique<HeadlessFrontEnd>(); }

}  // namespace vpc::host
