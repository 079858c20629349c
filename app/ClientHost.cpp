#include "app/ClientHost.h"
namespace client {
int RunClient(int, char**) { return 0; }
}
