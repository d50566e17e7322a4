#pragma once

#include "Source/Common/Hotkey.h"

namespace tavelin::platform
{

// the value type and its text form live below both the core and the platform layer
using common::Hotkey;
using common::hotkeyText;
using common::parseHotkey;

} // namespace tavelin::platform
