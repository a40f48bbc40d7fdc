/* ravelin._ravelin: the module, its exceptions, and the small calls. */
#include "module.h"

#include <limits.h>
#include <sys/stat.h>
#include <time.h>

/* status -> exception class, filled by ravelin/__init__.py through
 * _register_errors before any call can fail. */
static PyObject* error_classes = NULL;

/* Raises the exception of a negative status: the class the package
 * registered for it, called with the status (and the detail, if any). */
PyObject* raise_status(int status, const char* detail)
{
    PyObject* cls = NULL;
    if (error_classes != NULL) {
        PyObject* key = PyLong_FromLong(status);
        if (key == NULL)
            return NULL;
        /* The class is a borrowed reference, kept alive by the dict. A plain NULL means only that
           no class is registered for this status and leads to the RuntimeError below; NULL with an
           exception set means the lookup itself failed, and that exception is the one to leave
           pending. */
        cls = PyDict_GetItemWithError(error_classes, key);
        Py_DECREF(key);
        if (cls == NULL && PyErr_Occurred())
            return NULL;
    }
    /* Reached both before any dict is registered and for a status the dict lacks, so a failure
       still carries the library's name and text. The detail is not part of this message. */
    if (cls == NULL) {
        PyErr_Format(PyExc_RuntimeError, "%s: %s", ravelin_status_name(status),
                     ravelin_status_text(status));
        return NULL;
    }
    /* A tuple, because PyErr_SetObject spreads a tuple over the class's arguments: the exception
       is made as cls(status) or cls(status, detail). Should building it fail, the exception of
       that failure is already pending and NULL is still the right answer. */
    PyObject* value = detail != NULL
                          ? Py_BuildValue("(is)", status, detail)
                          : Py_BuildValue("(i)", status);
    if (value != NULL) {
        PyErr_SetObject(cls, value);
        Py_DECREF(value);
    }
    return NULL;
}

/* Keeps the caller's dict itself, not a copy, so classes added to it later are found by
   raise_status too. A second call replaces the first dict. */
static PyObject* register_errors(PyObject* self, PyObject* mapping)
{
    (void)self;
    if (!PyDict_Check(mapping)) {
        PyErr_SetString(PyExc_TypeError, "a dict of status -> class");
        return NULL;
    }
    /* The argument is only borrowed, so the global needs a reference of its own. It is taken
       before the old dict is let go, which keeps the dict alive even when the same one is
       registered again. */
    Py_INCREF(mapping);
    Py_XSETREF(error_classes, mapping);
    Py_RETURN_NONE;
}

/* Keeps the first exception a callback raised, to be raised again by the
 * call that made the library call back. */
void keep_callback_error(PyObject** slot)
{
    PyObject *type, *value, *traceback;
    /* Fetching clears the pending exception and hands over three references, each of which must be
       stored or released below. Normalizing then makes value a real exception instance, which the
       traceback can be attached to and which can be raised again on its own. */
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (*slot == NULL && value != NULL) {
        if (traceback != NULL)
            PyException_SetTraceback(value, traceback);
        *slot = value;
        /* The reference now belongs to the slot; without this the release below would take it away
           again. When the slot was already filled, value is kept here and the later exception is
           dropped. */
        value = NULL;
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
}

/* Takes a long so that the range is checked before any narrowing: where long has 64 bits, 2^32 is
   refused here, while cut to 32 bits it would pass as 0. */
int check_thread_count(long threads)
{
    if (threads >= 0 && threads <= RAVELIN_MOST_THREADS)
        return 0;
    PyErr_Format(PyExc_ValueError, "threads must lie between 0 and %d",
                 RAVELIN_MOST_THREADS);
    return -1;
}

/* give_stamp(fd, mode, seconds, nanoseconds): the permission bits, then
 * the modification time; the access time stays as it is. */
static PyObject* py_give_stamp(PyObject* self, PyObject* args)
{
    (void)self;
    int fd;
    unsigned int mode;
    long long seconds;
    long nanoseconds;
    /* The "I" format does not check for overflow; only the low nine bits of mode are used below,
       so 04755 is applied as 0755, without the set-user-ID bit. */
    if (!PyArg_ParseTuple(args, "iILl", &fd, &mode, &seconds, &nanoseconds))
        return NULL;
    /* Declared outside the GIL macros because they open and close a block of their own: it is read
       after that block ends, while times lives only inside it. */
    int failed;
    Py_BEGIN_ALLOW_THREADS
    failed = fchmod(fd, (mode_t)(mode & 0777)) != 0;
    struct timespec times[2];
    /* futimens takes the access time first and the modification time second. With UTIME_OMIT in
       tv_nsec the first entry's tv_sec is ignored. */
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = (time_t)seconds;
    times[1].tv_nsec = nanoseconds;
    /* futimens stands on the left of the || so that it runs even when fchmod has failed; the other
       way round, a failed fchmod would skip the time. */
    failed = futimens(fd, times) != 0 || failed;
    Py_END_ALLOW_THREADS
    if (failed)
        return PyErr_SetFromErrno(PyExc_OSError);
    Py_RETURN_NONE;
}

/* The library's text for a status given as a Python int: any int that
 * is no status gets the library's text for an unknown one. */
static PyObject* status_string(PyObject* arg, const char* (*text)(int))
{
    /* -1 is both a possible status and the error return, so only a pending exception tells them
       apart. An int too large for a long ends here with OverflowError. */
    long status = PyLong_AsLong(arg);
    if (status == -1 && PyErr_Occurred())
        return NULL;
    /* Must come before the cast to int: where long has 64 bits, 2^32 would otherwise turn into 0
       and get the text of a different number. */
    if (status < INT_MIN || status > INT_MAX)
        status = INT_MAX;
    return PyUnicode_FromString(text((int)status));
}

static PyObject* py_status_name(PyObject* self, PyObject* arg)
{
    (void)self;
    return status_string(arg, ravelin_status_name);
}

static PyObject* py_status_text(PyObject* self, PyObject* arg)
{
    (void)self;
    return status_string(arg, ravelin_status_text);
}

/* The stored-name rule, on bytes (a bytes object ends in a zero byte, so
 * the library reads it as its C string: up to the first zero byte). */
static const char* name_argument(PyObject* arg)
{
    /* Only bytes objects pass, not bytearray or str. The pointer returned lies inside the object,
       so it is good only as long as the caller's argument lives. */
    if (!PyBytes_Check(arg)) {
        PyErr_SetString(PyExc_TypeError, "a name is bytes");
        return NULL;
    }
    return PyBytes_AS_STRING(arg);
}

static PyObject* py_stored_name(PyObject* self, PyObject* arg)
{
    (void)self;
    const char* path = name_argument(arg);
    /* The library's answer is copied into a new bytes object, so the result does not depend on the
       argument's memory. NULL from name_argument comes with TypeError already set and is passed
       on. */
    return path == NULL ? NULL : PyBytes_FromString(ravelin_stored_name(path));
}

static PyObject* py_extracted_name(PyObject* self, PyObject* arg)
{
    (void)self;
    const char* name = name_argument(arg);
    return name == NULL ? NULL
                        : PyBytes_FromString(ravelin_extracted_name(name));
}

static PyObject* py_name_extracts(PyObject* self, PyObject* arg)
{
    (void)self;
    const char* name = name_argument(arg);
    return name == NULL ? NULL : PyBool_FromLong(ravelin_name_extracts(name));
}

/* The flags must agree with each function's C signature, since the interpreter calls by them:
   METH_O passes the one argument itself, METH_VARARGS a tuple, and METH_FASTCALL with
   METH_KEYWORDS an array, a count and the keyword names. That last signature is no PyCFunction,
   hence the cast by way of void (*)(void). The part of a docstring before "--" becomes the
   function's text signature. */
static PyMethodDef module_methods[] = {
    {"compress_block", (PyCFunction)(void (*)(void))py_compress_block,
     METH_FASTCALL | METH_KEYWORDS,
     "compress_block($module, /, data, level=2)\n--\n\n"
     "Compresses data (any buffer: bytes, bytearray, memoryview, ...) into\n"
     "one block at level 1 to 9 or LEVEL_FAST; levels 1 and 2 are the fast\n"
     "ones, 3 to 9 trade speed for a smaller block. The block does not\n"
     "record its own length: keep it for decompress_block. The GIL is\n"
     "released for inputs of 16 KiB or more. BadLevel, InputTooLarge."},
    {"decompress_block", (PyCFunction)(void (*)(void))py_decompress_block,
     METH_FASTCALL | METH_KEYWORDS,
     "decompress_block($module, /, data, max_size)\n--\n\n"
     "Expands one block into at most max_size bytes (0 to 2**31 - 1; the\n"
     "room is obtained up front). CorruptBlock when data is no valid\n"
     "block, OutputTooSmall when it expands to more than max_size bytes."},
    {"compress_bound", py_compress_bound, METH_O,
     "compress_bound($module, length, /)\n--\n\n"
     "The most bytes a block of length input bytes can take: length +\n"
     "length // 32 + 1; 0 above MAX_INPUT_SIZE."},
    {"pack_bytes", py_pack_bytes, METH_VARARGS,
     "pack_bytes(data, name, level, threads) -> bytes"},
    {"pack_fd", py_pack_fd, METH_VARARGS,
     "pack_fd(in_fd, out_fd, name, file_size, level, threads) -> int"},
    {"give_stamp", py_give_stamp, METH_VARARGS,
     "give_stamp(fd, mode, seconds, nanoseconds)"},
    {"status_name", py_status_name, METH_O, "status_name(status) -> str"},
    {"status_text", py_status_text, METH_O, "status_text(status) -> str"},
    {"stored_name", py_stored_name, METH_O,
     "stored_name(path: bytes) -> bytes: the name ferrow stores for path"},
    {"extracted_name", py_extracted_name, METH_O,
     "extracted_name(name: bytes) -> bytes: the last component of a stored\n"
     "name, which a file is extracted under"},
    {"name_extracts", py_name_extracts, METH_O,
     "name_extracts(name: bytes) -> bool: whether a file can be extracted\n"
     "under the stored name"},
    {"_register_errors", register_errors, METH_O,
     "_register_errors({status: class})"},
    {NULL, NULL, 0, NULL}};

/* The -1 says that the module keeps its state in C globals, as error_classes is, and so does not
   support sub-interpreters. */
static struct PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT, "ravelin._ravelin",
    "The compiled part of the ravelin package: libravelin's calls.", -1,
    module_methods, NULL, NULL, NULL, NULL};

/* The library's numbers, under their C names less the RAVELIN_ prefix, so
 * that the package never spells one itself. */
#define CONSTANT(name) {#name, RAVELIN_##name}
/* One entry gives both name and number: CONSTANT(END) becomes {"END", RAVELIN_END}. The value is a
   long long so that numbers beyond 32 bits fit whatever the size of long. */
static const struct {
    const char* name;
    long long value;
} constants[] = {
    CONSTANT(MAX_INPUT_SIZE), CONSTANT(LEVEL_FAST),
    CONSTANT(BLOCK_SIZE), CONSTANT(LONGEST_STORED_NAME),
    CONSTANT(LARGEST_FILE_SIZE), CONSTANT(CHUNK_FILE_ENTRY),
    CONSTANT(CHUNK_DATA), CONSTANT(METHOD_STORED),
    CONSTANT(METHOD_COMPRESSED), CONSTANT(MOST_THREADS),
    CONSTANT(OK), CONSTANT(END),
    CONSTANT(ERROR_BAD_ARGUMENT), CONSTANT(ERROR_BAD_LEVEL),
    CONSTANT(ERROR_INPUT_TOO_LARGE), CONSTANT(ERROR_OUTPUT_TOO_SMALL),
    CONSTANT(ERROR_CORRUPT_BLOCK), CONSTANT(ERROR_READ),
    CONSTANT(ERROR_WRITE), CONSTANT(ERROR_OUT_OF_MEMORY),
    CONSTANT(ERROR_OUT_OF_TURN), CONSTANT(ERROR_NOT_SEEKABLE),
    CONSTANT(ERROR_INPUT_SHORTER), CONSTANT(ERROR_INPUT_LONGER),
    CONSTANT(ERROR_BAD_SIGNATURE), CONSTANT(ERROR_DAMAGED_ENTRY),
    CONSTANT(ERROR_CHECKSUM_MISMATCH), CONSTANT(ERROR_TRUNCATED),
    CONSTANT(ERROR_DECOMPRESSION_FAILED), CONSTANT(ERROR_UNKNOWN_METHOD),
    CONSTANT(ERROR_DATA_WITHOUT_FILE), CONSTANT(ERROR_FILE_LONGER),
    CONSTANT(ERROR_FILE_SHORTER), CONSTANT(ERROR_NO_FILE_ENTRY),
    CONSTANT(EVENT_MEMBER), CONSTANT(EVENT_ENTRY_START),
    CONSTANT(EVENT_FILE), CONSTANT(EVENT_DATA), CONSTANT(EVENT_DAMAGE),
    CONSTANT(EVENT_FILE_END), CONSTANT(EVENT_END),
};
#undef CONSTANT

static int add_constants(PyObject* module)
{
    for (size_t i = 0; i < sizeof constants / sizeof constants[0]; ++i) {
        PyObject* value = PyLong_FromLongLong(constants[i].value);
        if (value == NULL)
            return -1;
        /* PyModule_AddObject takes over the reference only when it succeeds, so on failure value
           is still ours to release. */
        if (PyModule_AddObject(module, constants[i].name, value) < 0) {
            Py_DECREF(value);
            return -1;
        }
    }
    return PyModule_AddObject(
        module, "SIGNATURE",
        PyBytes_FromStringAndSize(RAVELIN_SIGNATURE, RAVELIN_SIGNATURE_SIZE));
}

PyMODINIT_FUNC PyInit__ravelin(void)
{
    /* Static types must be completed by PyType_Ready, which fills in inherited slots, before
       anything can make an instance of them. */
    if (PyType_Ready(&reader_type) < 0 || PyType_Ready(&writer_type) < 0)
        return NULL;
    PyObject* module = PyModule_Create(&module_definition);
    if (module == NULL)
        return NULL;
    /* PyModule_AddObject takes over one reference to what it adds; these give it one for each
       type, so that the module going away does not use up the static types' own. */
    Py_INCREF(&reader_type);
    Py_INCREF(&writer_type);
    /* The chain stops at the first step that fails, with that step's exception pending; the partly
       filled module is then dropped and the import fails. */
    if (PyModule_AddObject(module, "Reader", (PyObject*)&reader_type) < 0 ||
        PyModule_AddObject(module, "Writer", (PyObject*)&writer_type) < 0 ||
        PyModule_AddStringConstant(module, "library_version",
                                   ravelin_version_string()) < 0 ||
        add_constants(module) < 0) {
        Py_DECREF(module);
        return NULL;
    }
    return module;
}
