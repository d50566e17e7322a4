#pragma once

// The frame's definition lives with the scene contract, which scenes may read.
#include "Visual/Contract/AnalysisFrame.h"
