# The release's container image, hello-<version>-oci.tar (tests/image.py):
# read by skopeo, each platform's layer against the archive's program and
# papers (the fixture `shipped`), its digests kept by a copy, and each
# platform run by podman: this machine's natively, every other under its
# static qemu, mounted as the entrypoint.

if(HELLO_RELEASE)
    set(image ${PROJECT_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}-oci.tar)
    set(image_work ${CMAKE_CURRENT_BINARY_DIR}/image)
    set(image_script ${HELLO_PYTHON} -I -B ${CMAKE_CURRENT_SOURCE_DIR}/image.py)
    # Each Linux target with its platforms, as target=platform,platform; and
    # the records that run on this machine, whose platforms run natively.
    set(image_targets "")
    set(image_platforms "")
    foreach(name IN LISTS targets)
        hello_target_get(${name} system oci machines qemu qemu_cpu)
        if(NOT system STREQUAL "Linux" OR NOT oci)
            continue()
        endif()
        list(JOIN oci "," joined)
        list(APPEND image_targets "${name}=${joined}")
        foreach(platform IN LISTS oci)
            list(APPEND image_platforms ${platform})
            set(image_native_${platform} "")
            if(CMAKE_HOST_SYSTEM_PROCESSOR IN_LIST machines)
                set(image_native_${platform} ON)
            endif()
            set(image_qemu_${platform} ${qemu})
            set(image_cpu_${platform} "${qemu_cpu}")
        endforeach()
    endforeach()
    list(TRANSFORM image_platforms REPLACE "/" "-" OUTPUT_VARIABLE image_names)
    list(TRANSFORM image_names PREPEND release.image.run.)

    find_program(HELLO_SKOPEO skopeo)
    if(NOT HELLO_SKOPEO)
        hello_missing("the checks of the container image read it with skopeo" INSTALL skopeo
                      TESTS release.image.layout release.image.digests)
    else()
        add_test(NAME release.image.layout
                 COMMAND ${image_script} layout ${image} ${shipped} ${PROJECT_VERSION}
                         ${HELLO_SOURCE_DATE_EPOCH} ${image_work}/layout ${image_targets})
        set_tests_properties(release.image.layout PROPERTIES FIXTURES_REQUIRED shipped)
        add_test(NAME release.image.digests
                 COMMAND ${image_script} digests ${image} ${image_work}/digests)
    endif()

    # podman runs each platform; every platform but this machine's under
    # qemu-user-static's emulator, which is also the probe of whether podman
    # can run a container here at all.
    find_program(HELLO_PODMAN podman)
    find_program(HELLO_RUNC runc PATHS /usr/sbin /sbin)
    set(probe "")
    foreach(platform IN LISTS image_platforms)
        set(qemu ${image_qemu_${platform}})
        find_program(HELLO_QEMU_${qemu}_STATIC qemu-${qemu}-static)
        if(NOT probe AND NOT image_native_${platform} AND HELLO_QEMU_${qemu}_STATIC)
            set(probe ${HELLO_QEMU_${qemu}_STATIC})
        endif()
    endforeach()
    if(NOT HELLO_PODMAN OR NOT HELLO_RUNC)
        hello_missing("the container image runs under podman, with runc" INSTALL podman runc
                      TESTS ${image_names})
    elseif(NOT probe)
        hello_missing("the container image's other platforms run under the static qemu"
                      INSTALL qemu-user-static TESTS ${image_names})
    else()
        foreach(platform IN LISTS image_platforms)
            string(REPLACE "/" "-" slug ${platform})
            set(emulator "")
            if(NOT image_native_${platform})
                set(emulator ${HELLO_QEMU_${image_qemu_${platform}}_STATIC})
                if(NOT emulator)
                    hello_missing("the container image for ${platform} runs under "
                                  "qemu-${image_qemu_${platform}}-static" INSTALL qemu-user-static
                                  TESTS release.image.run.${slug})
                    continue()
                endif()
                list(APPEND emulator ${image_cpu_${platform}})
            endif()
            add_test(NAME release.image.run.${slug}
                     COMMAND ${image_script} run ${image} ${PROJECT_VERSION}
                             ${image_work}/run-${slug} ${platform} ${probe} ${emulator})
            set_tests_properties(release.image.run.${slug} PROPERTIES SKIP_REGULAR_EXPRESSION
                                 "skipped: ")
        endforeach()
    endif()
endif()
