/*
 * Process entry point; RunClient's result becomes the exit status.
 */
#include "app/ClientHost.h"

int main(int argc, char** argv) { return client::RunClient(argc, argv); }
