// Shared by the tests of the component objects: an object made by the
// factory of a name and destroyed at the end of the test, and the table of
// what setExtInfo answers for a key name and its value.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Osmelt/Component.h"
#include "Zolmar/ZolmarComponent.h"

namespace ZolmarTest {

template <class Interface>
struct CMadeObject {
  CMadeObject(const char* factory, const char* name) {
    initZolmarComponentLibrary();
    auto* found = dynamic_cast<typename Interface::IFactory*>(Quenor::Component::findFactory(factory));
    p = found != nullptr ? found->create(name) : nullptr;
  }
  ~CMadeObject() {
    if (p != nullptr) p->destroy();
  }
  CMadeObject(const CMadeObject&) = delete;
  CMadeObject& operator=(const CMadeObject&) = delete;
  Interface* operator->() const { return p; }
  Interface* p;
};

struct ExtInfoCase {
  const char* name;
  const char* key;
  const void* data;
  uint32_t len;
  bool accepted;
};

template <class Object>
void ExpectExtInfoAnswers(const Object& object, const std::vector<ExtInfoCase>& cases) {
  for (const ExtInfoCase& c : cases) EXPECT_EQ(object->setExtInfo(c.key, c.data, c.len), c.accepted) << c.name;
}

}  // namespace ZolmarTest
