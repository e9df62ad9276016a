#pragma once
// Shared pieces of the panel tests: elements made by factory, a record of the properties an
// element was given, and a small element of our own for the kinds of property (construct-only,
// read-only next to writable) that no installed element combines.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/base/gst_handles.h"

namespace korvana::test {

// Factory of the element registered by RegisterFixedElement: "serial" is construct-only,
// "frames-seen" read-only, "level" (0 to 100) writable in NULL and READY only.
inline constexpr char kFixedElementFactory[] = "korvanafixedtest";

void RegisterFixedElement();

// A new element of the factory, or null when its plugin is not installed.
TElementRef MakeElement(const char* factory);

// Puts a property from its text form, as gst-launch would.
void SetFromText(GstElement* element, const char* property, const char* text);

// The property's value in the text form of the saved state.
std::string TextOf(GstElement* element, const char* property);

// The names of the properties set on an element while the log lives, in order.
class TWriteLog {
 public:
  explicit TWriteLog(GstElement* element);
  ~TWriteLog();
  TWriteLog(const TWriteLog&) = delete;
  TWriteLog& operator=(const TWriteLog&) = delete;

  const std::vector<std::string>& Names() const { return FNames; }

 private:
  static void OnNotify(GObject* object, GParamSpec* param, gpointer self);

  GstElement* FElement;
  gulong FHandler = 0;
  std::vector<std::string> FNames;
};

// Holds an element in a state for a test and brings it back to NULL afterwards.
class TStateGuard {
 public:
  TStateGuard(GstElement* element, GstState state);
  ~TStateGuard();
  TStateGuard(const TStateGuard&) = delete;
  TStateGuard& operator=(const TStateGuard&) = delete;

 private:
  GstElement* FElement;
};

}  // namespace korvana::test
