#include "support/FakeUpdater.h"
