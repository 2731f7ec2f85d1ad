// A desktop around another one that passes every call on to it: the base of a backend that
// replaces only some of the calls (the screen-cast module's screen on a Wayland session) and
// leaves the rest to the backend it wraps. Inline only: the screen-cast module links nothing
// of the platform.
#pragma once

#include <memory>
#include <utility>

#include "platform/Desktop.h"

namespace platform {

// Owns one inner Desktop and answers each call by making the same call on it, passing arguments
// and results through unchanged. A derived class overrides the calls it answers itself; where it
// still needs the inner result, it calls this class's version, because m_inner is private. Nothing
// is cached or checked on the way. A virtual with a default body added to Desktop needs a forward
// here too, or the wrapper would answer with that default instead of asking the inner desktop.
class ForwardingDesktop : public Desktop {
 public:
  // Takes over the inner desktop, which must not be null: the forwards use it without a check.
  explicit ForwardingDesktop(std::unique_ptr<Desktop> inner) : m_inner(std::move(inner)) {}

  std::string name() const override { return m_inner->name(); }
  int rootWidth() override { return m_inner->rootWidth(); }
  int rootHeight() override { return m_inner->rootHeight(); }
  std::vector<MonitorDesc> monitors() override { return m_inner->monitors(); }
  bool capture(int x, int y, const PixelTarget& target, CaptureLayered layered) override {
    return m_inner->capture(x, y, target, layered);
  }
  bool pointerPosition(int& x, int& y) override { return m_inner->pointerPosition(x, y); }
  CursorImage cursorImage() override { return m_inner->cursorImage(); }
  std::uint64_t cursorSerial() override { return m_inner->cursorSerial(); }
  std::uint32_t physicalButtons() override { return m_inner->physicalButtons(); }
  bool buttonsSwapped() override { return m_inner->buttonsSwapped(); }
  // Allocation and release go to the same inner desktop. A subclass that replaces one has to
  // replace the other, or the inner desktop is asked to free memory it did not allocate.
  PixelMemory allocatePixels(std::size_t bytes) override { return m_inner->allocatePixels(bytes); }
  void freePixels(const PixelMemory& memory) override { m_inner->freePixels(memory); }
  void setWindowLayered(std::uintptr_t nativeWindow, bool layered, int alpha) override {
    m_inner->setWindowLayered(nativeWindow, layered, alpha);
  }
  bool isWindowLayered(std::uintptr_t nativeWindow) override {
    return m_inner->isWindowLayered(nativeWindow);
  }
  bool windowRootOrigin(std::uintptr_t nativeWindow, int& x, int& y) override {
    return m_inner->windowRootOrigin(nativeWindow, x, y);
  }
  bool putToWindow(std::uintptr_t nativeWindow, const PixelSource& src, int srcX, int srcY, int x,
                   int y, int w, int h, const std::vector<RootRect>& clip) override {
    return m_inner->putToWindow(nativeWindow, src, srcX, srcY, x, y, w, h, clip);
  }
  bool putsScaled(long long pixels) override { return m_inner->putsScaled(pixels); }
  bool putScaledToWindow(std::uintptr_t nativeWindow, const PixelSource& src, long long originX,
                         long long originY, int zx, int zy, int x, int y, int w, int h,
                         const std::vector<RootRect>& clip) override {
    return m_inner->putScaledToWindow(nativeWindow, src, originX, originY, zx, zy, x, y, w, h,
                                      clip);
  }
  std::string sessionNotice() override { return m_inner->sessionNotice(); }
  bool sessionNoticeMayChange() override { return m_inner->sessionNoticeMayChange(); }
  int dotsPerInch() override { return m_inner->dotsPerInch(); }
  bool captureLeavesOutOwnWindows() override { return m_inner->captureLeavesOutOwnWindows(); }
  // The handler is moved on and no copy stays here, so a subclass with display changes of its own
  // to report has to override this.
  void setDisplayChangeHandler(std::function<void()> handler) override {
    m_inner->setDisplayChangeHandler(std::move(handler));
  }
  int eventFd() override { return m_inner->eventFd(); }
  void processEvents() override { m_inner->processEvents(); }

 private:
  // Destroyed after the subclass's destructor has run, so that destructor can still use the
  // forwards.
  std::unique_ptr<Desktop> m_inner;
};

}  // namespace platform
