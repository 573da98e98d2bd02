#include "VQTestRunner.h"

IMPLEMENT_CLASS(AVQTestRunner, "Blechballett") {}

AVQTestRunner::AVQTestRunner() = default;
