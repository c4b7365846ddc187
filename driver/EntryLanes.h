// One archive's entries unpacked by several threads at once ("lanes"), with
// the console text and the files of an unpacking in entry order.
//
// Each lane opens the archive on its own component and takes the next entry
// not yet taken; what the component reports of an entry (its progress, its
// failures) is recorded under the entry's index. The job's own thread plays
// the records back into TProgress in entry order, each entry's as it comes,
// with the archive percentages of the entry loop, so that the console shows
// what it shows for one thread. Only archives whose entries cannot meet are
// shared (TAbCustomUnZipper::ItemsAreIndependent) and only into a target
// folder that the job made: the folders are made before the lanes start,
// and those that end up holding nothing that one thread would have kept go
// again at the end, before the folders are dated.
#pragma once

#include <cstdint>
#include <string>

#include "driver/ArchiveJob.h"
#include "engine/component/UnZipper.h"

// How many lanes an archive is worth, from its entries: 1 (no sharing) for
// archives too small to pay for the threads and the extra readings of the
// directory.
int LanesWorthFor(int32_t entries, int64_t unpackedBytes);

// Unpacks the archive open in unzipper (its base directory set to the target
// folder the job made) in lanes, when it may be shared and the run lends the
// job workers for it. Returns false, having written and changed nothing,
// when it is not shared: then the job unpacks it the usual way. An exception
// that ends the entry loop comes out as from ExtractMatching.
bool UnpackInLanes(const TJobContext& context, TAbUnZipper& unzipper, TProgress& progress);
