#pragma once

#include "Source/Common/TripleSlot.h"

namespace vek::visual::v1
{

/** The newest-value feeds of the feature hub use the program's one triple slot. */
using tavelin::common::TripleSlot;

} // namespace vek::visual::v1
