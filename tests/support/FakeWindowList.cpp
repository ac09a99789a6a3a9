#include "support/FakeWindowList.h"
