/*
 * Builds each text once in a function-local static, so the returned pointers stay valid; Banner
 * and MailerVersion extend the shared Version text.
 */
#include "base/version.h"

#include <string>

#include "platform/platform.h"

namespace {

const std::string& Version() {
  static const std::string text = "VESKA v0.93.00 " + plat::SystemName();
  return text;
}

}  // namespace

const char* VersionText() { return Version().c_str(); }

const char* Banner() {
  static const std::string text = Version() + "  Mar 27 2005";
  return text.c_str();
}

const char* MailerVersion() {
  static const std::string text = Version() + " ";
  return text.c_str();
}
