// Start-up bench: the page starts as usual; the program is left idle, then closed.
setTimeout(() => __lumaroTest('finish', 0), 4000);
