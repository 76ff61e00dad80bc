package com.morvect.demo;

import com.morvect.wrap.NativeBridge;

/** The demo's Java side: answers a ping with a message to the start-up object, from a Java thread. */
public final class DemoEcho {
    private DemoEcho() {}

    public static void ping(String message) {
        Thread t = new Thread(() -> NativeBridge.sendMessage("SelvaneStarter", "HandleNative", "pong:" + message));
        t.setDaemon(true);
        t.start();
    }
}
