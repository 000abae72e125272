#include "EngineFacade/PatternOnlyFacades.h"

