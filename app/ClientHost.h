#pragma once
namespace client {
int RunClient(int argc, char** argv);
}
