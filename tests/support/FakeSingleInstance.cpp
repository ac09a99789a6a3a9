#include "support/FakeSingleInstance.h"
