// The network objects of the resource loaders are not in this tree yet, so
// no loaded object can be recognised as a sparse network: every one is
// refused until they are, and the evaluator never reads an unknown object.
#include "sparse_net_view.h"

namespace WKX {

bool sparse_view_of(const void*, SparseNetView*) { return false; }

} // namespace WKX
