/*
 * Keeps the icon images in a function-local static, built on first use, so a registration before
 * main finds it constructed.
 */
#include "vcl/Resources.h"

#include <utility>

namespace {

std::vector<TIconImage>& mainIcon() {
  static std::vector<TIconImage> images;
  return images;
}

}  // namespace

TMainIconRegistration::TMainIconRegistration(std::vector<TIconImage> images) {
  mainIcon() = std::move(images);
}

const std::vector<TIconImage>& vcl::mainIconImages() { return mainIcon(); }
