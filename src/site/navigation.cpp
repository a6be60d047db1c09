#include "site/navigation.h"
