// libnaxo.so is made of the folder archives; this unit installs the
// library's own module factory when the library loads (the scheduler's
// folder sits below the modules it makes, so it cannot name them itself).
#include "DefaultModuleFactory.h"

namespace {

const bool kFactoryInstalled = naxo::DefaultModuleFactory::install() != nullptr;

} // namespace
