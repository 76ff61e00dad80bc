package com.morvect.wrap;

/**
 * The way back from Java to the client: a string message for a method of a named scene object. The
 * client registers the native method when it creates the Java VM and delivers the message on its main
 * thread, so this may be called from any Java thread.
 */
public final class NativeBridge {
    private NativeBridge() {}

    public static native void sendMessage(String objectName, String methodName, String message);
}
