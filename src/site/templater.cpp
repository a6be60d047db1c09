#include "site/templater.h"
