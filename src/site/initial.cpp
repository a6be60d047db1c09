#include "site/initial.h"
