package com.morvect.wrap;

/**
 * The way back from Java to the client: a string message for a method of a named scene object, and the
 * client's persistent data folder. The client registers the native methods when it creates the Java VM
 * and delivers a message on its main thread, so a message may be sent from any Java thread.
 */
public final class NativeBridge {
    private NativeBridge() {}

    public static native void sendMessage(String objectName, String methodName, String message);

    /** The client's persistent data folder: where the client keeps everything it stores. */
    public static native String persistentDataPath();
}
