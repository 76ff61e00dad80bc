package com.morvect.wrap;

import java.io.File;

/** Storage queries. */
public final class StorageWrap {
    private StorageWrap() {}

    /** Bytes available to this process in the given folder; 0 when the folder cannot be queried. */
    public static long getAvailableInternalSize(String folder) {
        if (folder == null || folder.isEmpty()) {
            return 0L;
        }
        return new File(folder).getUsableSpace();
    }
}
