// Keeps the library non-empty; its components join through whole-archive linking.
