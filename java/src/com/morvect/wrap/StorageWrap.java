package com.morvect.wrap;

import java.io.File;

/** Storage queries. */
public final class StorageWrap {
    private StorageWrap() {}

    /**
     * Bytes available to the client in its internal storage (the file system of its persistent data
     * folder); 0 when that cannot be queried. The argument is the caller's JSON options, unused here.
     */
    public static long getAvailableInternalSize(String options) {
        String folder = NativeBridge.persistentDataPath();
        if (folder == null || folder.isEmpty()) {
            return 0L;
        }
        return new File(folder).getUsableSpace();
    }
}
