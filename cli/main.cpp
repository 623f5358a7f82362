/*
 * Passes the command line to runBatchCommand and returns its status.
 */
#include "cli/BatchCommand.h"

int main(int argc, char** argv) {
    return morvella::runBatchCommand(argc, argv);
}
