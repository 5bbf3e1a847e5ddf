// libfernssl.so: the JNI natives of the Java SSL classes, gathered from the JNI layer's library.
// The natives themselves live in the layer's sources; this unit only gives the library a body.
