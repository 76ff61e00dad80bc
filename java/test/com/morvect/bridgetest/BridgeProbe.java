package com.morvect.bridgetest;

import com.morvect.wrap.NativeBridge;

/** Static methods with one string argument, one per result type the bridge converts. */
public final class BridgeProbe {
    private BridgeProbe() {}

    private static volatile String remembered = "";

    public static void remember(String s) {
        remembered = s;
    }

    public static String recall(String ignored) {
        return remembered;
    }

    public static String echo(String s) {
        return "echo:" + s;
    }

    public static String nothing(String s) {
        return null;
    }

    public static int length(String s) {
        return s.codePointCount(0, s.length());
    }

    public static boolean isYes(String s) {
        return "yes".equals(s);
    }

    public static long twice(String s) {
        return Long.parseLong(s) * 2L;
    }

    public static float half(String s) {
        return Float.parseFloat(s) / 2.0f;
    }

    public static void fail(String s) {
        throw new IllegalStateException("probe failed");
    }

    /** Sends the message back to the client from a Java thread of its own. */
    public static void replyLater(String message) throws InterruptedException {
        Thread t = new Thread(() -> NativeBridge.sendMessage("SelvaneStarter", "HandleNative", message));
        t.start();
        t.join();
    }
}
