#include "common/failure.h"
#include "frustum/frustum_reader.h"
namespace frustum_sync::frustum {
FrustumList read_csv_get_frustum(const std::string& filename) { throw Failure(filename + ": reading is not built yet"); }
}
